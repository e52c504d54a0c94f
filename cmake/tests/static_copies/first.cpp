// Raises the counter shared with second() and returns the new value.
extern int counter;
int first() { return ++counter; }
