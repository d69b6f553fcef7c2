// Builds the two pages into a shown window and walks their widget trees.
#include "pages.h"

#include "GPIO.h"
#include "QM5810LinuxGUI.h"
#include "VccIO.h"

namespace pages {

// Puts both pages into a notebook in the program's own window and turns parts of the widget tree
// into values a test can compare. Call build() first, as the page pointers are null until then.
GtkWidget *vcc_page;
GtkWidget *gpio_page;

void build()
{
    // A page pointer that is set marks the window as built, so later calls keep the same widgets
    // and their state.
    if (vcc_page)
        return;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *notebook = gtk_notebook_new();
    vcc_page = createVccIOFrame();
    gpio_page = createGPIOFrame();
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), vcc_page, gtk_label_new("Vcc I/O"));
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), gpio_page, gtk_label_new("GPIO"));
    gtk_container_add(GTK_CONTAINER(window), notebook);
    gtk_widget_show_all(window);
}

GtkWidget *frame(GtkWidget *root, const std::string &caption)
{
    // Gives the first match, or nullptr when no frame has this caption.
    for (GtkWidget *w : gui_test::descendants(root))
        if (GTK_IS_FRAME(w) && gui_test::frame_caption(w) == caption)
            return w;
    return nullptr;
}

} // namespace pages

namespace pages {

std::vector<std::string> texts(GtkWidget *box)
{
    std::vector<std::string> shown;
    for (GtkWidget *child : children(box)) {
        if (GTK_IS_LABEL(child)) {
            shown.push_back(gtk_label_get_text(GTK_LABEL(child)));
        } else if (GTK_IS_BUTTON(child)) {
            // Check and toggle buttons are buttons too and end up here.
            shown.push_back(gui_test::button_text(child));
        } else if (GTK_IS_ENTRY(child)) {
            shown.push_back(gtk_entry_get_text(GTK_ENTRY(child)));
        } else if (GTK_IS_COMBO_BOX_TEXT(child)) {
            // GTK returns a newly allocated string, or NULL with no entry chosen; it is copied
            // before being freed.
            gchar *active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(child));
            shown.push_back(active ? active : "(none)");
            g_free(active);
        } else {
            shown.push_back(G_OBJECT_TYPE_NAME(child));
        }
    }
    return shown;
}

} // namespace pages
