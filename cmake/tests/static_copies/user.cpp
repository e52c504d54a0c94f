// Exits with second()'s result: 1 when the counter starts at 0.
int second();
int main() { return second(); }
