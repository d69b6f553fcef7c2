// qm5610_utility's entry point.
#include "QM5610GUI.h"

#include <glib.h>

int main(int argc, char *argv[])
{
    // The window is drawn by cairo alone and never makes a GL context, so the
    // GL probe that GDK would run when it opens the display (most of gtk_init's
    // time on X11) buys nothing. A GDK_GL the user set is kept.
    g_setenv("GDK_GL", "disable", FALSE);
    return qm5610_main(argc, argv);
}
