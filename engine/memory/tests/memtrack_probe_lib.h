#pragma once
// A shared library of the probe: stands in for a driver that makes blocks of
// its own with the program's global new.

extern "C" void memtrackProbeLibraryAllocates();
