// Holds the one counter that first() and second() raise, from zero.
int counter = 0;
