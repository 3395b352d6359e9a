"""Independent TLS peer: asks for "starttls" in plain, upgrades the same
connection with Python's ssl module and sends one line over TLS.
Prints the plain reply, the TLS version and the reply over TLS."""
import socket
import ssl
import sys

port = int(sys.argv[1])
s = socket.create_connection(("127.0.0.1", port), timeout=10)
plain = b""
s.sendall(b"starttls {}\n")
while not plain.endswith(b"\n"):
    chunk = s.recv(1)
    if not chunk:
        break
    plain += chunk
print("PLAIN", plain.decode().strip())
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
# The device's certificate is self-signed: the test checks the handshake
# and the traffic, not the chain.
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
t = ctx.wrap_socket(s)
print("VERSION", t.version())
cert = t.getpeercert(binary_form=True)
print("CERT", len(cert) if cert else 0)
t.sendall(b"frobnicate {\"over\":\"tls\"}\n")
reply = b""
while not reply.endswith(b"\n"):
    chunk = t.recv(1)
    if not chunk:
        break
    reply += chunk
print("TLSREPLY", reply.decode().strip())
