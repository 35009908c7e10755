// h3client: an HTTP/3 client on quic-go for the interop tests and the benches.
//
//	h3client [flags] URL...
//
// get (the default) fetches each URL at once over one connection and prints, per URL, its status,
// headers, body length and SHA-256. load keeps -c requests of the first URL in flight until -n have
// finished and prints the rate (with -check, the bodies' distinct digests too). idle makes one
// request, then waits for the server to end the idle connection and prints how long that took.
// download fetches the first URL without hashing
// and prints its length and rate. dial only opens a QUIC connection offering the -alpn protocol
// and says how that went.
package main

import (
	"bytes"
	"context"
	"crypto/sha256"
	"crypto/tls"
	"encoding/hex"
	"flag"
	"fmt"
	"io"
	"net/http"
	"os"
	"runtime/debug"
	"runtime/pprof"
	"sort"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"github.com/lucas-clemente/quic-go"
	"github.com/lucas-clemente/quic-go/http3"
)

var (
	mode        = flag.String("mode", "get", "get, load, idle, download or dial")
	alpn        = flag.String("alpn", "h3", "dial: the protocol offered")
	method      = flag.String("X", "GET", "request method")
	bodySize    = flag.Int("body", -1, "send a body of this many pattern bytes (bytes 0..250 repeated)")
	concurrency = flag.Int("c", 64, "load: requests in flight")
	total       = flag.Int("n", 10000, "load: requests in all")
	check       = flag.Bool("check", false, "load: hash every body and report how many distinct ones came")
	wait        = flag.Duration("wait", 30*time.Second, "idle: the longest wait for the server to close")
	timeout     = flag.Duration("timeout", 60*time.Second, "the whole run's limit")
	cpuProfile  = flag.String("cpuprofile", "", "write the client's CPU profile to this file")
	count       = flag.Bool("count", false, "load: count the QUIC packets and frames each way, per request")
)

func pattern(size int) []byte {
	b := make([]byte, size)
	for i := range b {
		b[i] = byte(i % 251)
	}
	return b
}

type result struct {
	status  int
	header  http.Header
	length  int64
	digest  string
	seconds float64
	err     error
}

func newRequest(ctx context.Context, url string, body []byte) (*http.Request, error) {
	var reader io.Reader
	if body != nil {
		reader = bytes.NewReader(body)
	}
	request, err := http.NewRequestWithContext(ctx, *method, url, reader)
	if err == nil && body != nil {
		request.ContentLength = int64(len(body))
	}
	return request, err
}

func fetch(ctx context.Context, client http.RoundTripper, url string, body []byte, hash bool) result {
	request, err := newRequest(ctx, url, body)
	if err != nil {
		return result{err: err}
	}
	return send(client, request, hash)
}

func send(client http.RoundTripper, request *http.Request, hash bool) result {
	start := time.Now()
	response, err := client.RoundTrip(request)
	if err != nil {
		return result{err: err}
	}
	defer response.Body.Close()
	var sink io.Writer = io.Discard
	digest := sha256.New()
	if hash {
		sink = digest
	}
	length, err := io.Copy(sink, response.Body)
	r := result{status: response.StatusCode, header: response.Header, length: length, seconds: time.Since(start).Seconds(), err: err}
	if hash {
		r.digest = hex.EncodeToString(digest.Sum(nil))
	}
	return r
}

func main() {
	flag.Parse()
	urls := flag.Args()
	if len(urls) == 0 {
		fmt.Fprintln(os.Stderr, "usage: h3client [flags] URL...")
		os.Exit(2)
	}
	if *cpuProfile != "" {
		file, err := os.Create(*cpuProfile)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(2)
		}
		pprof.StartCPUProfile(file)
		defer pprof.StopCPUProfile()
	}
	ctx, cancel := context.WithTimeout(context.Background(), *timeout)
	defer cancel()

	var connections []quic.EarlyConnection
	var mu sync.Mutex
	// Long enough that the server's idle timeout is the one that counts.
	quicConfig := &quic.Config{MaxIdleTimeout: 5 * time.Minute, MaxIncomingStreams: 1000}
	var counter *packetCounter
	if *count {
		counter = newPacketCounter()
		quicConfig.Tracer = counter
	}
	transport := &http3.RoundTripper{
		TLSClientConfig: &tls.Config{InsecureSkipVerify: true},
		QuicConfig:      quicConfig,
		Dial: func(ctx context.Context, addr string, config *tls.Config, quicConfig *quic.Config) (quic.EarlyConnection, error) {
			connection, err := quic.DialAddrEarlyContext(ctx, addr, config, quicConfig)
			if err == nil {
				mu.Lock()
				connections = append(connections, connection)
				mu.Unlock()
			}
			return connection, err
		},
	}
	defer transport.Close()
	// The transport itself: http.Client's redirects and cookies are not wanted here.
	client := transport
	var body []byte
	if *bodySize >= 0 {
		body = pattern(*bodySize)
	}

	switch *mode {
	case "get":
		results := make([]result, len(urls))
		var group sync.WaitGroup
		for i, url := range urls {
			group.Add(1)
			go func(i int, url string) {
				defer group.Done()
				results[i] = fetch(ctx, client, url, body, true)
			}(i, url)
		}
		group.Wait()
		failed := false
		for i, r := range results {
			fmt.Printf("url %s\n", urls[i])
			if r.err != nil {
				fmt.Printf("error %v\n", r.err)
				failed = true
				continue
			}
			fmt.Printf("status %d\n", r.status)
			names := make([]string, 0, len(r.header))
			for name := range r.header {
				names = append(names, name)
			}
			sort.Strings(names)
			for _, name := range names {
				fmt.Printf("header %s: %s\n", strings.ToLower(name), strings.Join(r.header[name], ", "))
			}
			fmt.Printf("length %d\nsha256 %s\nseconds %.3f\n", r.length, r.digest, r.seconds)
		}
		if failed {
			os.Exit(1)
		}
	case "load":
		// A load generator's garbage is short-lived: collecting it less often keeps the client
		// from being what the figure measures.
		debug.SetGCPercent(400)
		var next, failures int64
		digests := map[string]bool{}
		var group sync.WaitGroup
		start := time.Now()
		for w := 0; w < *concurrency; w++ {
			group.Add(1)
			go func() {
				defer group.Done()
				// A request without a body is sent again as it is: the client's cost per request
				// is what the figure should not measure.
				var again *http.Request
				if body == nil {
					again, _ = newRequest(ctx, urls[0], nil)
				}
				for atomic.AddInt64(&next, 1) <= int64(*total) {
					var r result
					if again != nil {
						r = send(client, again, *check)
					} else {
						r = fetch(ctx, client, urls[0], body, *check)
					}
					if r.err != nil || r.status != 200 {
						atomic.AddInt64(&failures, 1)
						continue
					}
					if *check {
						mu.Lock()
						digests[r.digest] = true
						mu.Unlock()
					}
				}
			}()
		}
		group.Wait()
		seconds := time.Since(start).Seconds()
		fmt.Printf("requests %d\nfailed %d\nconnections %d\nseconds %.3f\nrps %.0f\n", *total, failures, len(connections), seconds,
			float64(*total)/seconds)
		if counter != nil {
			counter.report(*total)
		}
		if *check {
			fmt.Printf("distinct %d\n", len(digests))
			for digest := range digests {
				fmt.Printf("sha256 %s\n", digest)
			}
		}
		if failures > 0 {
			os.Exit(1)
		}
	case "download":
		r := fetch(ctx, client, urls[0], body, false)
		if r.err != nil || r.status != 200 {
			fmt.Printf("status %d\nerror %v\n", r.status, r.err)
			os.Exit(1)
		}
		fmt.Printf("status %d\nlength %d\nseconds %.3f\nmbps %.1f\n", r.status, r.length, r.seconds, float64(r.length)/1048576/r.seconds)
	case "dial":
		host := strings.TrimPrefix(urls[0], "https://")
		host = strings.SplitN(host, "/", 2)[0]
		connection, err := quic.DialAddrContext(ctx, host, &tls.Config{InsecureSkipVerify: true, NextProtos: []string{*alpn}}, nil)
		if err != nil {
			fmt.Printf("refused %v\n", err)
			return
		}
		fmt.Printf("connected %s\n", connection.ConnectionState().TLS.NegotiatedProtocol)
		connection.CloseWithError(0, "")
	case "idle":
		r := fetch(ctx, client, urls[0], body, false)
		if r.err != nil {
			fmt.Printf("error %v\n", r.err)
			os.Exit(1)
		}
		start := time.Now()
		mu.Lock()
		connection := connections[0]
		mu.Unlock()
		select {
		case <-connection.Context().Done():
			fmt.Printf("status %d\nclosed after %.1f\n", r.status, time.Since(start).Seconds())
		case <-time.After(*wait):
			fmt.Printf("status %d\nstill open after %.1f\n", r.status, time.Since(start).Seconds())
			os.Exit(1)
		}
	default:
		fmt.Fprintf(os.Stderr, "unknown mode %q\n", *mode)
		os.Exit(2)
	}
}
