// The module's own translation unit. The entry points and every other piece live in the subsystem libraries,
// which the module links whole (bwt_shell) or by reference; nothing is defined here.
