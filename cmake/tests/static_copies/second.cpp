// Raises the counter shared with first() and returns the new value.
extern int counter;
int second() { return ++counter; }
