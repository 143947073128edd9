#pragma once

// GL entry points and extension strings.
//
// Entry points come from libepoxy, which resolves each one on first use and
// ends the process when the current context lacks it. So that code never
// calls what the context does not have, every entry point above GL 1.1 sits
// in a table under the GL version that adds it; the version-gated load walks
// that table for the current context and code asks glh_can_call before it
// calls an entry point it can do without.
//
// The combined extension string holds the GL extensions of the first
// context it was built for, one space, the window system's (GLX or EGL)
// extensions, one space.

// Null until the first glh_load_extensions builds it; never rebuilt.
extern const char* gGLHExtensionString;

// Builds the combined string when it does not exist yet (false when it
// cannot be built); then true when every name of the list (separated by
// spaces, tabs or line feeds) is present and loads. A null list is true.
bool glh_load_extensions(const char* names);
// True when the combined string holds the name as a whole, space-delimited
// word (a longer name that merely ends in it does not count).
bool glh_has_extension(const char* name);
// Resolves the entry points of a known window-system extension; false for
// any other name (the WGL pixel-format, pbuffer and render-texture
// extensions have no counterpart here).
bool glh_load_extension(const char* name);
// Drops the combined string so that the next glh_load_extensions builds it
// from the context current then (for a process that starts GL anew).
void glh_reset_extension_string();

// The version-gated load for the current context: walks the gates in
// ascending order and stops at the first one above glVersion (major + minor
// * 0.1). What a gate beyond the reached one adds is not callable afterwards,
// whatever an earlier context had.
void glh_load_entry_points(float glVersion);
// True when the last gated load reached the gate of the entry point; entry
// points outside the table (GL 1.1) are always callable.
bool glh_can_call(const char* name);
// The gate value of an entry point; 0 for one outside the table.
float glh_entry_point_gate(const char* name);
