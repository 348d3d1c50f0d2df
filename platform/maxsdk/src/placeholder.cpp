// Placeholder translation unit until the implementation lands.
