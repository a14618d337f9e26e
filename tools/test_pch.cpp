// Holds the test programs' precompiled GoogleTest headers.
