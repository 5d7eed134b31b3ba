// Tollan: finds the cameras of the local network and acts on them.
#include "tollan/main_window/tollan_app.h"

wxIMPLEMENT_APP(tollan::CTollanApp);
