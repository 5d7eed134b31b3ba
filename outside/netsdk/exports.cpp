// Exported C interface.
