// Moving a volume's corner onto the lattice of whole multiples of its cell edge, so that a renderer that
// places cell i at (first + i) × edge finds each cell where its density was gathered.
#pragma once

#include <cmath>

// A corner this close to the lattice (in cells) counts as on it, so float rounding of a corner that is
// already a whole number of cells adds no cell.
constexpr double kOnCellLattice = 1e-4;

// The index of the lattice point at or below `corner` (a whole multiple of `edge`). True when the corner
// already lies on that point; false when it lies above it, so a volume moved down to it needs one cell more
// along that axis to cover what it covered before.
inline bool CellLatticeIndexBelow(float corner, float edge, double& index)
{
    const double q = static_cast<double>(corner) / edge;
    index = std::round(q);
    if (std::fabs(q - index) <= kOnCellLattice) return true;
    index = std::floor(q);
    return false;
}
