"""Run inside a network namespace whose loopback is up with 10.77.0.1/24.
Starts the engine test host on 10.77.0.1 with the namespace's adapters,
then checks a unicast UDP request and a broadcast from the engine.
Prints one result line per check."""
import socket
import subprocess
import sys

host_program, host_port, recv_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
receiver.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
receiver.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
receiver.bind(("0.0.0.0", recv_port))
receiver.settimeout(10)

host = subprocess.Popen([host_program, "--port", str(host_port), "--address", "10.77.0.1", "--host-adapters"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
output = []
for line in host.stdout:
    output.append(line)
    if line.startswith("READY"):
        break
else:
    print("HOSTFAILED", "".join(output).replace("\n", " | "))
    sys.exit(0)

client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
client.settimeout(10)
client.bind(("10.77.0.1", 0))
client.sendto(b"reboot\n", ("10.77.0.1", host_port))
try:
    data, sender = client.recvfrom(2048)
    print("UNICAST", sender[0], data.decode().strip())
except socket.timeout:
    print("UNICAST none")

host.stdin.write("multicast %d frobnicate {\"via\":\"broadcast\"}\n" % recv_port)
host.stdin.flush()
try:
    data, sender = receiver.recvfrom(2048)
    print("BROADCAST", sender[0], data.decode().strip())
except socket.timeout:
    print("BROADCAST none")

host.stdin.close()
rest = host.stdout.read()
host.wait(timeout=20)
print("EXIT", host.returncode)
