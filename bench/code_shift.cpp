// Linked between a benchmark's own code and the libraries, this moves all library code
// LM_CODE_SHIFT bytes further from the benchmark's. Where the engine's code lands against a
// plugin's moved the engine's ratio between 1.16 and 1.37 on this machine with nothing else
// changed (most likely the two sharing entries of the CPU's address-indexed branch
// prediction), so a figure says something only over several placements.
#define LM_STRINGIFY(x) #x
#define LM_BYTES(x) LM_STRINGIFY(x)

asm(".text\n.skip " LM_BYTES(LM_CODE_SHIFT) ", 0x90\n");
