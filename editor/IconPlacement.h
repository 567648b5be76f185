#pragma once

// Where a minimised window draws its icon: centred in the client area, with the odd pixel
// in the left (or top) margin. Integer division truncates toward zero, as C++ does.

struct IconOrigin {
    int x;
    int y;
};

constexpr IconOrigin CenteredIconOrigin(int client_width, int client_height, int icon_width,
                                        int icon_height) {
    return {(client_width - icon_width + 1) / 2, (client_height - icon_height + 1) / 2};
}
