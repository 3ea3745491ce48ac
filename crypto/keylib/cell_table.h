// A small tagged value and a rectangular array of tagged cells with per-dimension lower bounds,
// in the manner of an automation VARIANT holding a SAFEARRAY of VARIANTs. The key library hands
// its table of private keys over in this form.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace keylib {

enum class CellType { Empty, Int32, Text, CellArray };

class CellArray;

struct Cell {
    CellType type = CellType::Empty;
    std::int32_t number = 0;
    std::string text;                  // UTF-8
    std::shared_ptr<CellArray> array;  // for CellType::CellArray

    static Cell Int32(std::int32_t value);
    static Cell Text(std::string value);
    static Cell Array(std::shared_ptr<CellArray> value);
};

class CellArray {
  public:
    struct Bound {
        long elements = 0;
        long lowerBound = 0;
    };

    // Negative element counts are taken as 0.
    explicit CellArray(std::vector<Bound> bounds);

    std::size_t dimensions() const { return bounds_.size(); }
    // The bound of a dimension; a zero bound for a dimension that does not exist.
    Bound bound(std::size_t dimension) const;

    // The cell at the indices (one per dimension, each within its bounds); nullptr otherwise.
    const Cell* At(std::initializer_list<long> indices) const;
    Cell* At(std::initializer_list<long> indices);

  private:
    long Offset(std::initializer_list<long> indices) const;

    std::vector<Bound> bounds_;
    std::vector<Cell> cells_;
};

}  // namespace keylib
