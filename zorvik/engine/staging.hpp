// Where an archive's entries end up. They are extracted into a hidden folder of their own inside
// the destination and put in place when the archive is complete, so that a question about a name
// conflict never comes halfway through, nothing half-extracted is ever visible under a user's name,
// and a replaced file is always swapped for a complete one in one rename.
#pragma once

#include <cstdint>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "zorvik/engine/entry_kind.hpp"
#include "zorvik/infra/folder_walk.hpp"
#include "zorvik/infra/hidden.hpp"
#include "zorvik/infra/job.hpp"
#include "zorvik/engine/numbering.hpp"
#include "zorvik/infra/own_fd.hpp"

namespace zorvik {

// "photos" for "photos.zip", "music" for "music.tar.gz": the folder that holds an archive's
// entries when they would otherwise lie loose beside it.
std::string folder_name_for(const std::string &archive_name);

// Throws the failure that says `rel` was changed by another program while it was being extracted.
[[noreturn]] void changed_meanwhile(const std::string &rel);

// Whether `destination` is the folder that holds `archive`: the file manager's "Extract Here".
bool is_archive_folder(const std::string &archive, const std::string &destination);

// What one archive made in the hidden folder, each thing by its name in the folder that holds it,
// parents before what they hold: a folder 10,000 levels deep costs its 10,000 names, never 10,000
// paths; and an archive of millions of entries 24 bytes an entry, and its names. Both grow in
// blocks, never copied to a larger place: a tree that doubled its array would for a moment hold
// the old one beside the new, and keep up to half of the new one unused.
class MadeTree {
public:
    static constexpr uint32_t top = UINT32_MAX; // the parent of what lies at the top

    struct Node {
        uint32_t parent;
        uint32_t folder = UINT32_MAX; // a folder's own place in `folders`
        ino_t ino;
        uint16_t leaf_block; // its name: in that block of names, at that place, of that size
        uint16_t leaf_at;
        uint16_t leaf_size;
        uint8_t device; // of `devices`: nearly always one for all
        EntryKind kind; // file, folder, symlink or fifo
    };
    // A folder's own mode and time, given to it once it is in place: a folder that its mode
    // closes must still take its entries, and be moved and removed.
    struct Folder {
        mode_t mode = 0;
        bool has_mtime = false;
        timespec mtime{};
    };
    // A symbolic link, with its target as written in the hidden folder.
    struct Link {
        uint32_t node;
        std::string target;
    };

    std::deque<Node> nodes;
    std::vector<Folder> folders;
    std::vector<Link> links;

    // Whether another node may not be added: the numbers, the blocks of names or the file
    // systems are used up.
    bool full() const;
    // Adds a node (a folder gets its own Folder); its number.
    uint32_t add(uint32_t parent, std::string_view leaf, EntryKind kind, Identity id);
    std::string_view leaf(uint32_t node) const
    {
        const Node &n = nodes[node];
        return {name_blocks_[n.leaf_block].get() + n.leaf_at, n.leaf_size};
    }
    Identity id(uint32_t node) const { return {devices_[nodes[node].device], nodes[node].ino}; }
    Folder &folder(uint32_t node) { return folders[nodes[node].folder]; }
    const Folder &folder(uint32_t node) const { return folders[nodes[node].folder]; }

    // The names from the top down to `node` (none for `top`), and the same as one path.
    std::vector<std::string> names_of(uint32_t node) const;
    std::string path_of(uint32_t node) const;

private:
    // A name never lies across two blocks.
    static constexpr size_t name_block_size = 1 << 16;
    std::vector<std::unique_ptr<char[]>> name_blocks_;
    size_t block_used_ = name_block_size; // of the last block
    std::vector<dev_t> devices_;
};

class Staging {
public:
    // Makes the hidden folder in the destination (open as `dest_fd`, shown as `dest_path`).
    // Whatever is not put in place goes with it.
    Staging(int dest_fd, const std::string &dest_path, const std::string &archive_name);
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    int fd() const { return hidden_.work_fd(); }

    // Moves the extracted entries (`tree`) into the destination, asking the job about every name
    // that is taken there, and then gives the folders their own modes and times. `own_folder`:
    // entries that would lie loose (more than one at the top) go into a new folder named after
    // the archive instead. A link whose target climbs to the destination and descends into a
    // top-level name that was kept under a numbered one is made to name the numbered one.
    void put_in_place(Job &job, bool own_folder, const MadeTree &tree);

private:
    int dest_fd_;
    std::string dest_path_;
    std::string archive_name_;
    HiddenFolder hidden_;
    Numbering numbering_;
};

} // namespace zorvik
