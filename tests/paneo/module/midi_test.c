/* A language resource module for the tests: one text of its own, none for other ids. */
const char* sonolux_resource_string(int id) { return id == 400 ? "Aus dem Modul \xE4" : 0; }
