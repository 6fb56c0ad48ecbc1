#pragma once
// Standard input, output and error that are always open.
//
// A program started with one of them closed (`prog >&-`, a service or a launcher that closes
// them) would hand that number to the next file or device it opens, and its own text would then
// go into that file or device. Each program calls this first, before it opens anything.

// Opens the null device onto each of the descriptors 0, 1 and 2 that is closed: for reading
// only, so that reads give end of file and writes fail as they would have on the closed
// descriptor (a dump to a closed standard output still fails), while no later open can take
// the number. 1, or 0 when a closed one could not be filled (the program must then stop
// before it opens anything).
int OpenClosedStandardDescriptors();
