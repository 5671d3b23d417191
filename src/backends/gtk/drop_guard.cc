/*
 * Installs a filter in front of GTK's own event dispatch that answers every drag-and-drop event
 * coming from another program itself. All other events, including drags that start inside the
 * program, go on to gtk_main_do_event unchanged.
 */
#include "backends/gtk/drop_guard.h"

#include <gtk/gtk.h>

namespace varkoth {

namespace {

// A drag from another program has no source widget in this one.
bool FromOutside(const GdkEvent* event) {
    return event->dnd.context != nullptr &&
           gtk_drag_get_source_widget(event->dnd.context) == nullptr;
}

// Returning before gtk_main_do_event keeps the event from every widget, so the web view never
// learns of the outside drag.
void FilterEvent(GdkEvent* event, gpointer) {
    switch (event->type) {
        case GDK_DRAG_ENTER:
        case GDK_DRAG_LEAVE:
            if (FromOutside(event))
                return;
            break;
        case GDK_DRAG_MOTION:
            if (FromOutside(event)) {
                // An empty action set tells the source program that nothing can be dropped here,
                // so it shows no drop cursor.
                gdk_drag_status(event->dnd.context, static_cast<GdkDragAction>(0), event->dnd.time);
                return;
            }
            break;
        case GDK_DROP_START:
            // The drop is refused and then finished as failed, so the source program can end its
            // drag.
            if (FromOutside(event)) {
                gdk_drop_reply(event->dnd.context, FALSE, event->dnd.time);
                gdk_drop_finish(event->dnd.context, FALSE, event->dnd.time);
                return;
            }
            break;
        default:
            break;
    }
    gtk_main_do_event(event);
}

}  // namespace

void RefuseOutsideDrops() {
    gdk_event_handler_set(FilterEvent, nullptr, nullptr);
}

}  // namespace varkoth
