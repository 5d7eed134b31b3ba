// Windowing layer.
