/*
 * Makes tagged cells and stores a multi-dimensional array of them in one flat vector. Offset maps
 * each index tuple to its slot, with the first dimension varying fastest.
 */
#include "crypto/keylib/cell_table.h"

namespace keylib {

Cell Cell::Int32(std::int32_t value) {
    Cell cell;
    cell.type = CellType::Int32;
    cell.number = value;
    return cell;
}

Cell Cell::Text(std::string value) {
    Cell cell;
    cell.type = CellType::Text;
    cell.text = std::move(value);
    return cell;
}

Cell Cell::Array(std::shared_ptr<CellArray> value) {
    Cell cell;
    cell.type = CellType::CellArray;
    cell.array = std::move(value);
    return cell;
}

CellArray::CellArray(std::vector<Bound> bounds) : bounds_(std::move(bounds)) {
    // With no dimensions the array holds no cells, and any dimension of 0 elements also makes the
    // total 0.
    std::size_t total = bounds_.empty() ? 0 : 1;
    for (auto& bound : bounds_) {
        if (bound.elements < 0)
            bound.elements = 0;
        total *= static_cast<std::size_t>(bound.elements);
    }
    cells_.resize(total);
}

CellArray::Bound CellArray::bound(std::size_t dimension) const {
    return dimension < bounds_.size() ? bounds_[dimension] : Bound{};
}

// Offset subtracts each lower bound and weights the result by the product of the earlier element
// counts. For example, with bounds {2 elements from 1, 3 from 0}, indices (2, 1) give 1 + 1×2 = 3,
// out of 6 cells.
long CellArray::Offset(std::initializer_list<long> indices) const {
    if (indices.size() != bounds_.size() || bounds_.empty())
        return -1;
    long offset = 0;
    long stride = 1;
    std::size_t dimension = 0;
    for (long index : indices) {
        const Bound& bound = bounds_[dimension++];
        long relative = index - bound.lowerBound;
        // Any index outside its dimension gives -1, and so does a dimension of 0 elements.
        if (relative < 0 || relative >= bound.elements)
            return -1;
        offset += relative * stride;
        stride *= bound.elements;
    }
    return offset;
}

const Cell* CellArray::At(std::initializer_list<long> indices) const {
    long offset = Offset(indices);
    // A non-negative offset is always below the cell count, because each relative index stays
    // within its dimension.
    return offset < 0 ? nullptr : &cells_[static_cast<std::size_t>(offset)];
}

Cell* CellArray::At(std::initializer_list<long> indices) {
    long offset = Offset(indices);
    return offset < 0 ? nullptr : &cells_[static_cast<std::size_t>(offset)];
}

}  // namespace keylib
