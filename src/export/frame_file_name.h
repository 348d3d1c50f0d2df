// File names of exported frames: the frame tag goes into the file name chosen by the user, never into a
// folder name, and the storm cloud's file sits beside the funnel's under the same stem.
#pragma once

#include <cstdint>
#include <string>

// Where the file name's extension begins: the last '.' after the last folder separator, or the end of
// the path when the file name has no '.'. A dot in a folder name is never taken for an extension.
size_t ExtensionStart(const std::wstring& path);

// The path of one frame: the chosen path with "_%04d" of the frame inserted before the file name's
// extension (at the end when the file name has none). D:\out\tornado_particles.prt and frame 12 give
// D:\out\tornado_particles_0012.prt; D:\out\dust and frame 7 give D:\out\dust_0007; frame -3 gives _-003.
std::wstring MakeFrameFileName(const std::wstring& path, int32_t frame);

// The path of one frame's storm-cloud volume: "_cloud" added to the file name's stem before the frame
// tag, so D:\out\tornado_density.vdb and frame 12 give D:\out\tornado_density_cloud_0012.vdb.
std::wstring MakeCloudFrameFileName(const std::wstring& path, int32_t frame);
