// Written by the line input work.
