// A drag source for window tests, a program of its own as a file manager is: a
// small window from which the pointer drags one path by XDND, offered as
// text/uri-list only, or (--with-text) also as plain text, as some file managers
// do. Once shown it prints the screen point to press on ("x y"); it ends when
// its drag has ended (or when it is ended by its pid).
//   zq_drag_source [--with-text] X Y PATH    (X, Y: where to put its window)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum { kUriTarget = 1, kTextTarget = 2 };

char* g_uri = nullptr;

void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == kUriTarget) {
    gchar* uris[] = {g_uri, nullptr};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, g_uri, -1);
  }
}

gboolean ReportPoint(gpointer widget) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(widget));
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  std::printf("%d %d\n", x + gtk_widget_get_allocated_width(GTK_WIDGET(widget)) / 2,
              y + gtk_widget_get_allocated_height(GTK_WIDGET(widget)) / 2);
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer) {
  g_timeout_add(300, ReportPoint, widget);  // after the window manager has placed it
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int arg = 1;
  bool with_text = false;
  if (arg < argc && std::strcmp(argv[arg], "--with-text") == 0) {
    with_text = true;
    ++arg;
  }
  if (argc - arg != 3) {
    std::fprintf(stderr, "usage: zq_drag_source [--with-text] X Y PATH\n");
    return 2;
  }
  const int x = std::atoi(argv[arg]), y = std::atoi(argv[arg + 1]);
  g_uri = g_filename_to_uri(argv[arg + 2], nullptr, nullptr);
  if (g_uri == nullptr) return 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag"));

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, kUriTarget);
  if (with_text) gtk_target_list_add_text_targets(targets, kTextTarget);
  int count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(targets, &count);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, table, count, GDK_ACTION_COPY);
  gtk_target_table_free(table, count);
  gtk_target_list_unref(targets);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(OnDataGet), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(area, "map-event", G_CALLBACK(OnMapped), nullptr);
  gtk_widget_add_events(area, GDK_STRUCTURE_MASK);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_free(g_uri);
  return 0;
}
