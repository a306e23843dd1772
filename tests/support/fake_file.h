// A selected file as Nemo hands it to the module: a GObject implementing the real NemoFileInfo
// interface, built either from given values or from a real file on disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <glib-object.h>
#include <libnemo-extension/nemo-file-info.h>

#include "common/own_nemo.hpp"

G_BEGIN_DECLS
#define ZV_TYPE_FAKE_FILE (zv_fake_file_get_type())
G_DECLARE_FINAL_TYPE(ZvFakeFile, zv_fake_file, ZV, FAKE_FILE, GObject)
G_END_DECLS

namespace zv::test {

struct FakeFileSpec {
    std::string name;      // as nemo_file_info_get_name gives it
    std::string uri;       // file:///..., trash:///..., sftp://... (the location is made from it)
    std::string mime_type; // empty: the host knows no type for it
    // Set: the type test accepts exactly these types, instead of what the file's own type is a kind
    // of. The host's real answers (subclasses, aliases) cannot make a file of two unrelated types.
    std::optional<std::vector<std::string>> accepted_types;
    bool writable = true;
    bool is_directory = false;
    bool gone = false;
    // The folder that holds the file. Without one, get_parent_info gives null (the root).
    bool has_parent = true;
    std::string parent_name;
    std::string parent_uri;
    bool parent_writable = true;
    // Off: the type test keeps no record of its questions (asked_types, mime_queries), so that a
    // benchmark measures what Nemo's own answer costs, not the record.
    bool record_questions = true;
};

// A new reference to a file double built from the values.
NemoFileInfo *fake_file_new(const FakeFileSpec &values);

// A file double for a real file: name, URI, content type and writability as GIO reports them, and
// its parent folder likewise (one level up).
NemoFileInfo *fake_file_new_for_path(const char *path);

// Convenience: a local file named name in folder dir (an absolute path), of the given type.
FakeFileSpec local_file(const std::string &dir, const std::string &name, const std::string &mime,
                        bool parent_writable = true);

// A selection of new doubles, in order, as the list a menu item holds.
zv::file_list fake_selection(const std::vector<FakeFileSpec> &doubles);

// Every type the double was asked about, in the order asked: the order of the questions is what
// the archive table's order means.
std::vector<std::string> asked_types(NemoFileInfo *file);

// The file: URI of an absolute path, as GLib writes it; empty when it has none.
std::string file_uri(const std::string &path);
// The path a file: URI names; empty for any other URI.
std::string path_of_uri(const std::string &uri);

// Number of is_mime_type queries answered by all file doubles since the last reset.
unsigned mime_queries();
void reset_mime_queries();

// The object's reference count, for tests that check every reference comes back.
inline unsigned ref_count(gpointer object)
{
    return G_OBJECT(object)->ref_count;
}

} // namespace zv::test
