// Exported C interface of the library.
