// Not written yet: the program comes with its own issue.
int main() { return 0; }
