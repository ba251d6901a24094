// Written by the key decoder work.
