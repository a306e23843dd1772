/*
 * Answers the NemoFileInfo interface from a stored FakeFileSpec, so tests can ask about files that
 * need not exist. Doubles are made in fake_file_new: GObject runs zv_fake_file_init, the spec is
 * copied in, and a second double is built for the parent folder if the spec has one. The other
 * builders first fill a spec, from GIO's answers or from plain text. Recorded type tests leave two
 * traces, a list in the double asked and a process-wide counter shared by all doubles.
 */
#include "tests/support/fake_file.h"

#include <atomic>

#include <gio/gio.h>

#include "common/own.hpp"

// GObject allocates and frees this struct as raw memory, running no C++ constructors or
// destructors. The C++ members are therefore pointers, created in zv_fake_file_init and deleted in
// zv_fake_file_finalize.
struct _ZvFakeFile {
    GObject parent_instance;
    zv::test::FakeFileSpec *values;
    std::vector<std::string> *asked; // every type test, in order
    NemoFileInfo *parent;            // owned; null for the root
};

namespace {

std::atomic<unsigned> mime_query_count{0};

ZvFakeFile *as_fake(NemoFileInfo *file)
{
    return ZV_FAKE_FILE(file);
}

gboolean fake_is_gone(NemoFileInfo *file)
{
    return as_fake(file)->values->gone;
}

char *fake_get_name(NemoFileInfo *file)
{
    // The caller frees the text with g_free, so each getter hands out a copy, not the spec's own
    // buffer.
    return g_strdup(as_fake(file)->values->name.c_str());
}

char *fake_get_uri(NemoFileInfo *file)
{
    return g_strdup(as_fake(file)->values->uri.c_str());
}

char *fake_get_parent_uri(NemoFileInfo *file)
{
    const auto *values = as_fake(file)->values;
    // Nemo answers an empty text, not null, for a file without parent.
    return g_strdup(values->has_parent ? values->parent_uri.c_str() : "");
}

char *fake_get_uri_scheme(NemoFileInfo *file)
{
    return g_uri_parse_scheme(as_fake(file)->values->uri.c_str());
}

char *fake_get_mime_type(NemoFileInfo *file)
{
    const auto &mime = as_fake(file)->values->mime_type;
    return mime.empty() ? nullptr : g_strdup(mime.c_str());
}

// Like Nemo: of type T when the file's own content type is a T (subclasses and aliases count).
gboolean fake_is_mime_type(NemoFileInfo *file, const char *mime_type)
{
    ZvFakeFile *self = as_fake(file);
    // Recorded before the verdict, so refused types appear in the list too.
    if (self->values->record_questions) {
        ++mime_query_count;
        self->asked->push_back(mime_type);
    }
    // A set list replaces the file's own type entirely: names must match exactly, and a set but
    // empty list refuses every type.
    if (const auto &accepted = self->values->accepted_types) {
        for (const auto &type : *accepted)
            if (type == mime_type)
                return TRUE;
        return FALSE;
    }
    const auto &own = self->values->mime_type;
    if (own.empty())
        return FALSE;
    return g_content_type_is_a(own.c_str(), mime_type);
}

gboolean fake_is_directory(NemoFileInfo *file)
{
    return as_fake(file)->values->is_directory;
}

void fake_add_emblem(NemoFileInfo *, const char *) {}

char *fake_get_string_attribute(NemoFileInfo *, const char *)
{
    return nullptr;
}

void fake_add_string_attribute(NemoFileInfo *, const char *, const char *) {}

void fake_invalidate_extension_info(NemoFileInfo *) {}

char *fake_get_activation_uri(NemoFileInfo *file)
{
    return fake_get_uri(file);
}

GFileType fake_get_file_type(NemoFileInfo *file)
{
    // Whatever is not a directory counts as a regular file, even a double marked gone.
    return as_fake(file)->values->is_directory ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}

GFile *fake_get_location(NemoFileInfo *file)
{
    // Making a GFile does no I/O, so this works for URIs whose file does not exist.
    return g_file_new_for_uri(as_fake(file)->values->uri.c_str());
}

GFile *fake_get_parent_location(NemoFileInfo *file)
{
    const auto *values = as_fake(file)->values;
    return values->has_parent ? g_file_new_for_uri(values->parent_uri.c_str()) : nullptr;
}

NemoFileInfo *fake_get_parent_info(NemoFileInfo *file)
{
    auto *parent = as_fake(file)->parent;
    // The caller gets a reference of its own; the double keeps the one it drops in finalize.
    return parent ? NEMO_FILE_INFO(g_object_ref(parent)) : nullptr;
}

GMount *fake_get_mount(NemoFileInfo *)
{
    return nullptr;
}

gboolean fake_can_write(NemoFileInfo *file)
{
    return as_fake(file)->values->writable;
}

// Runs once, when the class is set up; all doubles then share this table.
void zv_fake_file_info_iface_init(NemoFileInfoInterface *iface)
{
    iface->is_gone = fake_is_gone;
    iface->get_name = fake_get_name;
    iface->get_uri = fake_get_uri;
    iface->get_parent_uri = fake_get_parent_uri;
    iface->get_uri_scheme = fake_get_uri_scheme;
    iface->get_mime_type = fake_get_mime_type;
    iface->is_mime_type = fake_is_mime_type;
    iface->is_directory = fake_is_directory;
    iface->add_emblem = fake_add_emblem;
    iface->get_string_attribute = fake_get_string_attribute;
    iface->add_string_attribute = fake_add_string_attribute;
    iface->invalidate_extension_info = fake_invalidate_extension_info;
    iface->get_activation_uri = fake_get_activation_uri;
    iface->get_file_type = fake_get_file_type;
    iface->get_location = fake_get_location;
    iface->get_parent_location = fake_get_parent_location;
    iface->get_parent_info = fake_get_parent_info;
    iface->get_mount = fake_get_mount;
    iface->can_write = fake_can_write;
}

} // namespace

// The macro expects functions named zv_fake_file_init and zv_fake_file_class_init, and defines the
// zv_fake_file_parent_class that finalize chains up to.
G_DEFINE_FINAL_TYPE_WITH_CODE(ZvFakeFile, zv_fake_file, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(NEMO_TYPE_FILE_INFO, zv_fake_file_info_iface_init))

static void zv_fake_file_finalize(GObject *object)
{
    auto *self = ZV_FAKE_FILE(object);
    delete self->values;
    delete self->asked;
    g_clear_object(&self->parent);
    // Chaining up comes last, because it tears down the GObject part of the instance.
    G_OBJECT_CLASS(zv_fake_file_parent_class)->finalize(object);
}

static void zv_fake_file_class_init(ZvFakeFileClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = zv_fake_file_finalize;
}

static void zv_fake_file_init(ZvFakeFile *self)
{
    // Runs inside g_object_new, before fake_file_new copies the real values, so that copy needs an
    // existing spec to assign to.
    self->values = new zv::test::FakeFileSpec();
    self->asked = new std::vector<std::string>();
    self->parent = nullptr;
}

namespace zv::test {

NemoFileInfo *fake_file_new(const FakeFileSpec &values)
{
    auto *self = static_cast<ZvFakeFile *>(g_object_new(ZV_TYPE_FAKE_FILE, nullptr));
    *self->values = values;
    if (values.has_parent) {
        FakeFileSpec parent;
        parent.name = values.parent_name;
        parent.uri = values.parent_uri;
        parent.mime_type = "inode/directory";
        parent.is_directory = true;
        parent.writable = values.parent_writable;
        // Ends the recursion after one level: a double for /tmp/a/b.zip gets a parent /tmp/a,
        // which itself answers null for its parent.
        parent.has_parent = false;
        // The new parent's only reference passes to this double.
        self->parent = fake_file_new(parent);
    }
    return NEMO_FILE_INFO(self);
}

namespace {

void fill_from_disk(GFile *file, FakeFileSpec &values)
{
    // Without the no-follow flag symbolic links are followed, so a link to a folder counts as a
    // folder. A failed query gives null.
    zv::gobj<GFileInfo> info(g_file_query_info(file,
                                               G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE
                                               "," G_FILE_ATTRIBUTE_STANDARD_TYPE
                                               "," G_FILE_ATTRIBUTE_ACCESS_CAN_WRITE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    // Name and URI derive from the GFile alone, so they are filled in even when the query failed;
    // the remaining fields then keep their defaults.
    zv::gstr basename(g_file_get_basename(file));
    zv::gstr uri(g_file_get_uri(file));
    values.name = basename ? basename.get() : "";
    values.uri = uri ? uri.get() : "";
    if (!info) {
        values.gone = true;
        return;
    }
    // Borrowed from info, which must stay alive while it is used.
    const char *content_type = g_file_info_get_content_type(info.get());
    if (content_type != nullptr) {
        zv::gstr mime(g_content_type_get_mime_type(content_type));
        values.mime_type = mime ? mime.get() : "";
    }
    values.is_directory = g_file_info_get_file_type(info.get()) == G_FILE_TYPE_DIRECTORY;
    values.writable = g_file_info_get_attribute_boolean(info.get(), G_FILE_ATTRIBUTE_ACCESS_CAN_WRITE);
}

} // namespace

NemoFileInfo *fake_file_new_for_path(const char *path)
{
    zv::gobj<GFile> file(g_file_new_for_path(path));
    FakeFileSpec values;
    fill_from_disk(file.get(), values);
    // Null for "/", which makes the double a root without parent.
    zv::gobj<GFile> parent_file(g_file_get_parent(file.get()));
    values.has_parent = parent_file != nullptr;
    if (parent_file) {
        // Just name, URI and writability are carried over; fake_file_new itself marks the parent
        // as a directory.
        FakeFileSpec parent;
        fill_from_disk(parent_file.get(), parent);
        values.parent_name = parent.name;
        values.parent_uri = parent.uri;
        values.parent_writable = parent.writable;
    }
    return fake_file_new(values);
}

FakeFileSpec local_file(const std::string &dir, const std::string &name, const std::string &mime,
                        bool parent_writable)
{
    FakeFileSpec values;
    values.name = name;
    zv::gstr path(g_build_filename(dir.c_str(), name.c_str(), nullptr));
    zv::gstr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
    values.uri = uri ? uri.get() : "";
    values.mime_type = mime;
    values.is_directory = mime == "inode/directory";
    zv::gstr parent_name(g_path_get_basename(dir.c_str()));
    zv::gstr parent_uri(g_filename_to_uri(dir.c_str(), nullptr, nullptr));
    values.parent_name = parent_name.get();
    values.parent_uri = parent_uri ? parent_uri.get() : "";
    values.parent_writable = parent_writable;
    return values;
}

zv::file_list fake_selection(const std::vector<FakeFileSpec> &doubles)
{
    GList *files = nullptr;
    // Prepending from the back keeps the given order without walking the list for each append. The
    // list holds the one reference each new double starts with.
    for (auto file = doubles.rbegin(); file != doubles.rend(); ++file)
        files = g_list_prepend(files, fake_file_new(*file));
    return zv::file_list(files);
}

std::vector<std::string> asked_types(NemoFileInfo *file)
{
    // A copy: later questions to the double do not change it.
    return *as_fake(file)->asked;
}

std::string file_uri(const std::string &path)
{
    zv::gstr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

std::string path_of_uri(const std::string &uri)
{
    zv::gstr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    return path ? path.get() : "";
}

unsigned mime_queries()
{
    return mime_query_count.load();
}

void reset_mime_queries()
{
    // Clears the shared counter alone; the lists read by asked_types keep their entries.
    mime_query_count = 0;
}

} // namespace zv::test
