// The unit that carries a kind of precompiled header; the targets of that kind
// reuse what its compilation made. It has no code of its own.
