#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <string_view>

#include "core/host_services.h"
#include "tests/support/layer.h"

namespace {

using Names = std::span<const char* const>;

// The names of a null-terminated list, without the terminator.
Names namesOf(const char* const* list) {
    size_t count = 0;
    while (list[count]) ++count;
    return {list, count};
}

bool inByteOrder(Names names) {
    return std::adjacent_find(names.begin(), names.end(), [](const char* a, const char* b) {
               return std::strcmp(a, b) >= 0;
           }) == names.end();
}

// The GL order is the platform's dispatch table: a row that moves or joins breaks every program.
TEST(NameLists, KeepThePlatformsOrder) {
    const test::Layer layer;
    const Names egl = namesOf(LAYER_EXPORT(layer, TAVI_get_egl_names)());
    const Names gl = namesOf(LAYER_EXPORT(layer, TAVI_get_gl_names)());
    const Names gl1 = namesOf(LAYER_EXPORT(layer, TAVI_get_gl1_names)());

    ASSERT_EQ(egl.size(), TAVI::kEglCount);
    ASSERT_EQ(gl.size(), TAVI::kGlCount);
    ASSERT_EQ(gl1.size(), 323);
    EXPECT_STREQ(egl.front(), "eglGetDisplay");
    EXPECT_STREQ(egl.back(), "eglSetBlobCacheFuncsANDROID");

    EXPECT_TRUE(inByteOrder(gl.first(1020)));
    EXPECT_TRUE(inByteOrder(gl.subspan(1020, 23)));
    const std::pair<size_t, std::string_view> fixed[] = {
        {0, "glActiveShaderProgram"},   {132, "glCreateProgram"},        {794, "glSampleCoverage"},
        {1020, "glMultiTexCoord1bOES"}, {1028, "glSampleCoverageOES"},   {1042, "glVertex4bvOES"},
        {1043, "glCropTextureQVX"},     {1044, "glCropRenderbufferQVX"},
    };
    for (const auto& [index, name] : fixed) EXPECT_EQ(gl[index], name) << index;

    // The GLES 1.x names stand in the same order, so that one walk over both lists fills the table.
    size_t index = 0;
    for (const char* name : gl1) {
        while (index < gl.size() && std::strcmp(gl[index], name) != 0) ++index;
        ASSERT_LT(index++, gl.size()) << name << " is out of place";
    }
    EXPECT_EQ(index, gl.size());

    std::set<std::string_view> distinct(egl.begin(), egl.end());
    distinct.insert(gl.begin(), gl.end());
    EXPECT_EQ(distinct.size(), egl.size() + gl.size());
    EXPECT_FALSE(distinct.contains("eglIsPluginLoadedTAVI"));
}

}  // namespace
