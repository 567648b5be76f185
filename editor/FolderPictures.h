#pragma once

// The pictures of a folder in the order a file manager shows them, for Next and Previous
// Picture.

#include <string>
#include <vector>

// File names in natural order: case folded, and runs of digits by their value, so that "2"
// comes before "10". Names that differ only in case or leading zeros still have an order.
bool NaturalLess(const std::string& a, const std::string& b);

// The picture after (`forwards`) or before `path` in its folder, in natural order of names,
// counting only files that Tarvio opens; "" at either end. `path` itself need not exist any
// more: its place is where its name would sort.
std::string NeighbourPicture(const std::string& path, bool forwards);
