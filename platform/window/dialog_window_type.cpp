/*
 * Registers a GTK window subclass and an accessible subclass that presents it as a dialog.
 * WindowClassInit ties the two together, and MarkBusy sets object data on the window that
 * RefStateSet reads at each query. The type ids sit in unguarded globals, so calls belong on the
 * GTK thread.
 */
#include "platform/window/dialog_window_type.h"

#include <gtk/gtk-a11y.h>

namespace {

constexpr char kBusyKey[] = "qrv-busy";

struct QrvDialogAccessible {
  GtkWindowAccessible parent;
};
struct QrvDialogAccessibleClass {
  GtkWindowAccessibleClass parentClass;
};

struct QrvDialogWindow {
  GtkWindow parent;
};
struct QrvDialogWindowClass {
  GtkWindowClass parentClass;
};

GType accessibleType = 0;
GType windowType = 0;
AtkObjectClass* accessibleParentClass = nullptr;

AtkStateSet* RefStateSet(AtkObject* object) {
  // The parent returns a new reference, which passes on to the caller.
  AtkStateSet* states = accessibleParentClass->ref_state_set(object);
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
  // The accessible can outlive its widget, and the widget is then null.
  if (widget != nullptr && g_object_get_data(G_OBJECT(widget), kBusyKey) != nullptr) {
    atk_state_set_add_state(states, ATK_STATE_BUSY);
  }
  return states;
}

void Initialize(AtkObject* object, gpointer data) {
  accessibleParentClass->initialize(object, data);
  // Comes after the parent's initialize, so this role is the one that stays.
  atk_object_set_role(object, ATK_ROLE_DIALOG);
}

void AccessibleClassInit(gpointer klass, gpointer) {
  accessibleParentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  ATK_OBJECT_CLASS(klass)->ref_state_set = RefStateSet;
  ATK_OBJECT_CLASS(klass)->initialize = Initialize;
}

void WindowClassInit(gpointer klass, gpointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), accessibleType);
}

}  // namespace

namespace platform::window {

GType DialogWindowType() {
  if (windowType == 0) {
    // Registered first, because WindowClassInit reads accessibleType.
    accessibleType = g_type_register_static_simple(
        GTK_TYPE_WINDOW_ACCESSIBLE, "QrvDialogAccessible", sizeof(QrvDialogAccessibleClass),
        AccessibleClassInit, sizeof(QrvDialogAccessible), nullptr, GTypeFlags{});
    windowType = g_type_register_static_simple(GTK_TYPE_WINDOW, "QrvDialogWindow", sizeof(QrvDialogWindowClass),
                                               WindowClassInit, sizeof(QrvDialogWindow), nullptr, GTypeFlags{});
  }
  return windowType;
}

void MarkBusy(GtkWidget* window, bool busy) {
  // The mark changes before the notification, so a listener that asks back sees the new state.
  g_object_set_data(G_OBJECT(window), kBusyKey, busy ? GINT_TO_POINTER(1) : nullptr);
  atk_object_notify_state_change(gtk_widget_get_accessible(window), ATK_STATE_BUSY, busy);
}

}  // namespace platform::window
