// A program that only carries a file version note, for the version helpers' tests.
int main() { return 0; }
