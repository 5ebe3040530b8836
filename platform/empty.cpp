// Placeholder so that a platform library with no sources yet still builds.
