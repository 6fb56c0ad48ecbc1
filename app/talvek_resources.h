#pragma once
// The dialog template, step pictures and icon, compiled into the program.

// Registers the XRC handlers and the compiled-in resources. Safe to call more than once.
void LoadTalvekResources();
