// h3server: an HTTP/3 server on quic-go's http3 package, the peer of kiv's fetch in the interop
// tests and the reference of the benches.
//
//	h3server -cert CERT -key KEY [-dir DIR] [-idle SECONDS] [-host ADDRESS]
//
// Listens on a free UDP port of the loopback address (127.0.0.1 unless -host names another),
// prints it and serves until killed:
//
//	/hello            "hello"
//	/ip               the client's address as the server sees it ("ADDRESS:PORT")
//	/echo             the request body back
//	/sha              the SHA-256 of the request body and its length
//	/stream?size=N    N pattern bytes (0..250 repeated), flushed in pieces of 64 KB
//	/files/NAME       a file of DIR
package main

import (
	"crypto/sha256"
	"crypto/tls"
	"encoding/hex"
	"flag"
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"time"

	"github.com/lucas-clemente/quic-go"
	"github.com/lucas-clemente/quic-go/http3"
)

func main() {
	certFile := flag.String("cert", "", "certificate (PEM)")
	keyFile := flag.String("key", "", "private key (PEM)")
	dir := flag.String("dir", ".", "the folder /files/ serves")
	idle := flag.Int("idle", 30, "idle timeout in seconds")
	host := flag.String("host", "127.0.0.1", "the address to listen on")
	flag.Parse()
	certificate, err := tls.LoadX509KeyPair(*certFile, *keyFile)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	handler := http.NewServeMux()
	handler.HandleFunc("/hello", func(w http.ResponseWriter, r *http.Request) {
		w.Header().Set("x-answer", "yes")
		io.WriteString(w, "hello")
	})
	handler.HandleFunc("/ip", func(w http.ResponseWriter, r *http.Request) {
		io.WriteString(w, r.RemoteAddr)
	})
	handler.HandleFunc("/echo", func(w http.ResponseWriter, r *http.Request) {
		w.Header().Set("x-method", r.Method)
		io.Copy(w, r.Body)
	})
	handler.HandleFunc("/sha", func(w http.ResponseWriter, r *http.Request) {
		digest := sha256.New()
		n, _ := io.Copy(digest, r.Body)
		fmt.Fprintf(w, "%d %s", n, hex.EncodeToString(digest.Sum(nil)))
	})
	handler.HandleFunc("/stream", func(w http.ResponseWriter, r *http.Request) {
		size, _ := strconv.Atoi(r.URL.Query().Get("size"))
		piece := make([]byte, 65536)
		for at := 0; at < size; {
			n := size - at
			if n > len(piece) {
				n = len(piece)
			}
			for i := 0; i < n; i++ {
				piece[i] = byte((at + i) % 251)
			}
			if _, err := w.Write(piece[:n]); err != nil {
				return
			}
			w.(http.Flusher).Flush()
			at += n
		}
	})
	handler.HandleFunc("/files/", func(w http.ResponseWriter, r *http.Request) {
		name := filepath.Join(*dir, filepath.Base(strings.TrimPrefix(r.URL.Path, "/files/")))
		file, err := os.Open(name)
		if err != nil {
			http.NotFound(w, r)
			return
		}
		defer file.Close()
		info, _ := file.Stat()
		w.Header().Set("content-length", strconv.FormatInt(info.Size(), 10))
		io.Copy(w, file)
	})
	connection, err := net.ListenPacket("udp", net.JoinHostPort(*host, "0"))
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Println(connection.LocalAddr().(*net.UDPAddr).Port)
	server := &http3.Server{
		Handler:    handler,
		TLSConfig:  &tls.Config{Certificates: []tls.Certificate{certificate}},
		QuicConfig: &quic.Config{MaxIdleTimeout: time.Duration(*idle) * time.Second, MaxIncomingStreams: 1000},
	}
	if err := server.Serve(connection); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
