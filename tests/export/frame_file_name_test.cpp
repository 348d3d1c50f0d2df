// Frame file names: the tag's digits and sign, paths without an extension, folders with dots, and the
// storm cloud's name beside the funnel's.
#include <gtest/gtest.h>

#include <string>

#include "export/frame_file_name.h"

namespace {

struct NameCase {
  const wchar_t* path;
  int32_t frame;
  const wchar_t* frameFile;
  const wchar_t* cloudFile;
};

const NameCase kNameCases[] = {
    {L"D:\\out\\tornado_particles.prt", 12, L"D:\\out\\tornado_particles_0012.prt",
     L"D:\\out\\tornado_particles_cloud_0012.prt"},
    {L"D:\\out\\tornado_density.vdb", 7, L"D:\\out\\tornado_density_0007.vdb", L"D:\\out\\tornado_density_cloud_0007.vdb"},
    {L"D:\\out\\t.vdb", 12345, L"D:\\out\\t_12345.vdb", L"D:\\out\\t_cloud_12345.vdb"},
    {L"D:\\out\\t.vdb", -3, L"D:\\out\\t_-003.vdb", L"D:\\out\\t_cloud_-003.vdb"},
    {L"D:\\out\\t.vdb", -2147483647 - 1, L"D:\\out\\t_-2147483648.vdb", L"D:\\out\\t_cloud_-2147483648.vdb"},
    // No extension: the tag ends the name.
    {L"D:\\out\\dust", 7, L"D:\\out\\dust_0007", L"D:\\out\\dust_cloud_0007"},
    // A dot in a folder name is not an extension, with either separator.
    {L"D:\\renders.v2\\dust", 7, L"D:\\renders.v2\\dust_0007", L"D:\\renders.v2\\dust_cloud_0007"},
    {L"/farm/shot.010/dust", 7, L"/farm/shot.010/dust_0007", L"/farm/shot.010/dust_cloud_0007"},
    {L"/farm/shot.010/dust.vdb", 7, L"/farm/shot.010/dust_0007.vdb", L"/farm/shot.010/dust_cloud_0007.vdb"},
    // An extension with '_' in it: the cloud's name is built from the stem, not from the last '_'.
    {L"D:\\out\\tornado.my_vdb", 12, L"D:\\out\\tornado_0012.my_vdb", L"D:\\out\\tornado_cloud_0012.my_vdb"},
    // Only the last dot of the file name starts the extension.
    {L"out/a.b.prt", 1, L"out/a.b_0001.prt", L"out/a.b_cloud_0001.prt"},
};

class FrameFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FrameFileName, TagGoesIntoTheFileName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(MakeFrameFileName(c.path, c.frame), c.frameFile);
  EXPECT_EQ(MakeCloudFrameFileName(c.path, c.frame), c.cloudFile);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameFileName, ::testing::ValuesIn(kNameCases));

}  // namespace
