// Simulated device.
