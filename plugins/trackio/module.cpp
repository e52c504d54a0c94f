// The loadable trackio: the core library linked whole, so every export is present.
