#pragma once
// The dialog template, step pictures and icon, compiled into the program.

// Registers the XRC handlers and the compiled-in resources. Safe to call more than once.
void LoadTalvekResources();

// Registers the step pictures and icons drawn for scaled displays, after LoadTalvekResources.
// Safe to call more than once; only a scaled display needs them.
void LoadTalvekScaledResources();
