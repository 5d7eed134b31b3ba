// Device simulator: plays any number of devices on a private network.
int main() { return 0; }
