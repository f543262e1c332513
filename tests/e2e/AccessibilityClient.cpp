// SPDX-License-Identifier: MIT

// What a screen reader sees of a running program, through libatspi on the
// desktop's accessibility bus, as Orca sees it:
//
//   accessibility_client tree PID         each object of the program's tree,
//                                         one a line: depth, role, name and
//                                         description, tab-separated
//   accessibility_client press PID NAME   does the first action of the object
//                                         of that name
//   accessibility_client watch PID        prints "NAME\tDESCRIPTION" for each
//                                         description change of the program's
//                                         objects, until it is ended
//   accessibility_client languages PID    for each object with text, its role,
//                                         then each run of its text: the run
//                                         and its "language" text attribute,
//                                         tab-separated, one a line
//
// Exits 1 when the program is not on the bus or has no such object.
#include <atspi/atspi.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/types.h>

namespace {

struct Unref
{
    void operator()(void *object) const { g_object_unref(object); }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, Unref>;

// libatspi's strings come from g_malloc.
std::string Take(gchar *text)
{
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

std::string Description(AtspiAccessible *accessible)
{
    // Read again, not from libatspi's cache, which the event does not keep.
    atspi_accessible_clear_cache(accessible);
    return Take(atspi_accessible_get_description(accessible, nullptr));
}

AccessiblePtr Application(pid_t pid)
{
    const AccessiblePtr desktop(atspi_get_desktop(0));
    const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        AccessiblePtr child(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (child && atspi_accessible_get_process_id(child.get(), nullptr) == guint(pid))
            return child;
    }
    return nullptr;
}

void PrintTree(AtspiAccessible *accessible, int depth)
{
    std::printf("%d\t%s\t%s\t%s\n", depth,
                Take(atspi_accessible_get_role_name(accessible, nullptr)).c_str(),
                Take(atspi_accessible_get_name(accessible, nullptr)).c_str(),
                Description(accessible).c_str());
    const int count = atspi_accessible_get_child_count(accessible, nullptr);
    for (int i = 0; i < count; ++i) {
        const AccessiblePtr child(atspi_accessible_get_child_at_index(accessible, i, nullptr));
        if (child)
            PrintTree(child.get(), depth + 1);
    }
}

AccessiblePtr Named(AtspiAccessible *accessible, const char *name)
{
    if (Take(atspi_accessible_get_name(accessible, nullptr)) == name)
        return AccessiblePtr(static_cast<AtspiAccessible *>(g_object_ref(accessible)));
    const int count = atspi_accessible_get_child_count(accessible, nullptr);
    for (int i = 0; i < count; ++i) {
        const AccessiblePtr child(atspi_accessible_get_child_at_index(accessible, i, nullptr));
        if (AccessiblePtr found = child ? Named(child.get(), name) : nullptr)
            return found;
    }
    return nullptr;
}

bool Press(AtspiAccessible *accessible)
{
    const std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(accessible));
    return action && atspi_action_get_n_actions(action.get(), nullptr) > 0 &&
           atspi_action_do_action(action.get(), 0, nullptr);
}

void OnDescriptionChange(AtspiEvent *event, void *pid)
{
    if (event->source &&
        atspi_accessible_get_process_id(event->source, nullptr) == GPOINTER_TO_UINT(pid)) {
        std::printf("%s\t%s\n", Take(atspi_accessible_get_name(event->source, nullptr)).c_str(),
                    Description(event->source).c_str());
        std::fflush(stdout);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// The runs of the object's text and their languages, as Orca splits a
// text by language before it speaks it.
void PrintLanguages(AtspiAccessible *accessible)
{
    const std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(accessible));
    if (text) {
        std::printf("%s\n", Take(atspi_accessible_get_role_name(accessible, nullptr)).c_str());
        const gint count = atspi_text_get_character_count(text.get(), nullptr);
        for (gint offset = 0; offset < count;) {
            gint start = offset, end = count;
            GHashTable *attributes =
                atspi_text_get_attribute_run(text.get(), offset, TRUE, &start, &end, nullptr);
            const auto *language = static_cast<const char *>(
                attributes ? g_hash_table_lookup(attributes, "language") : nullptr);
            if (end <= offset)
                end = count;
            std::printf("%s\t%s\n",
                        Take(atspi_text_get_text(text.get(), offset, end, nullptr)).c_str(),
                        language ? language : "");
            if (attributes)
                g_hash_table_unref(attributes);
            offset = end;
        }
    }
    const int children = atspi_accessible_get_child_count(accessible, nullptr);
    for (int i = 0; i < children; ++i) {
        const AccessiblePtr child(atspi_accessible_get_child_at_index(accessible, i, nullptr));
        if (child)
            PrintLanguages(child.get());
    }
}

int Watch(pid_t pid)
{
    AtspiEventListener *listener =
        atspi_event_listener_new(OnDescriptionChange, GUINT_TO_POINTER(guint(pid)), nullptr);
    if (!atspi_event_listener_register(listener, "object:property-change:accessible-description",
                                       nullptr))
        return 1;
    // Ready once the registry knows of the listener.
    std::printf("watching\n");
    std::fflush(stdout);
    atspi_event_main();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: accessibility_client tree|press|watch|languages PID [NAME]\n");
        return 2;
    }
    if (atspi_init() < 0)
        return 1;
    const pid_t pid = pid_t(std::atol(argv[2]));
    if (std::strcmp(argv[1], "watch") == 0)
        return Watch(pid);
    const AccessiblePtr application = Application(pid);
    if (!application)
        return 1;
    if (std::strcmp(argv[1], "tree") == 0) {
        PrintTree(application.get(), 0);
        return 0;
    }
    if (std::strcmp(argv[1], "languages") == 0) {
        PrintLanguages(application.get());
        return 0;
    }
    if (std::strcmp(argv[1], "press") == 0 && argc == 4) {
        const AccessiblePtr target = Named(application.get(), argv[3]);
        return target && Press(target.get()) ? 0 : 1;
    }
    return 2;
}
