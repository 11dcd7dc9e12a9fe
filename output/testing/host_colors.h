// Host colour texts for the code tests, each one recognisable in the output.
#pragma once

// pipeColor51..53 are "HOST51".."HOST53"; pipeColor54 is "H|54", which would change if a
// replacement were scanned again.
void SetTestHostColors();
