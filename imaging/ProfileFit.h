#pragma once

// Whether a picture's colour profile may go into the file it is saved as.

#include <string>

enum class ProfileUse {
    None,    // there is none, or the picture was made gray from colour: nothing to write or say
    Written, // it describes the saved samples: RGB for colour, gray for gray
    Dropped, // damaged, or of other samples (CMYK, Lab, the other of gray and colour, a link):
             // left out, and the user is told
};

// `gray`: the saved picture has one channel.
ProfileUse UseOfProfile(const std::string& icc, bool gray);
