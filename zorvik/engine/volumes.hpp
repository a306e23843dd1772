// Archives split into volumes: 7-Zip's "x.7z.001, x.7z.002 …" (any archive, cut into pieces),
// spanned zip "x.z01 … x.zip", rar's "x.part1.rar …" and the older "x.rar, x.r00 …". Picking any
// volume reads the whole set, in order, as one archive.
#pragma once

#include <string>
#include <vector>

namespace zorvik {

struct VolumeSet {
    std::vector<std::string> paths; // in order; just the file itself when it is no volume
    // The name that a volume after the last would have ("x.7z.004"), for the message when the
    // set ends too soon; empty when the file is no volume.
    std::string next;
    // Spanned zip counts the offsets of its central directory from each volume's start, so the set
    // read as one stream can be read only by its local headers. 7-Zip's pieces of a zip are one zip.
    bool offsets_per_volume = false;
};

// The set that the file at `path` belongs to. Throws Failure naming the first volume that is
// missing, where the names or the archive's own records show it.
VolumeSet volume_set(const std::string &path);

// The name the set goes by: "x.7z" for "x.7z.003", "x.rar" for "x.part2.rar" and "x.r00", "x.zip"
// for "x.z01"; the name itself when it is no volume's.
std::string set_name(const std::string &name);

} // namespace zorvik
