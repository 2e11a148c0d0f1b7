#include "tests/soundness/stream/model.h"

// The sizes are worked out here and not with tables/, whose arithmetic is under test.
namespace soundness {

size_t Indices::size() const {
    return count * size_t{type == GL_UNSIGNED_BYTE ? 1U : type == GL_UNSIGNED_SHORT ? 2U : 4U};
}

size_t PixelStore::extent(int pixel_size, int width, int height, int depth) const {
    const int row_bytes = (row_length != 0 ? row_length : width) * pixel_size;
    const int row = (row_bytes + alignment - 1) / alignment * alignment;
    const int image = row * (image_height != 0 ? image_height : height);
    const int images_before = depth != 0 ? skip_images + depth - 1 : 0;
    return images_before * image + (skip_rows + height - 1) * row +
           (skip_pixels + width) * pixel_size;
}

}  // namespace soundness
