package main

import (
	"context"
	"fmt"
	"sort"
	"sync"

	"github.com/lucas-clemente/quic-go/logging"
)

// packetCounter counts, from the client's side, the QUIC packets each way and the frames in them
// by type: what a server makes its client do per request.
type packetCounter struct {
	logging.NullTracer
	mu                         sync.Mutex
	sent                       int64
	received                   int64
	sentBytes, receivedBytes   int64
	sentFrames, receivedFrames map[string]int64
}

type connectionCounter struct {
	logging.NullConnectionTracer
	counter *packetCounter
}

func newPacketCounter() *packetCounter {
	return &packetCounter{sentFrames: map[string]int64{}, receivedFrames: map[string]int64{}}
}

func (c *packetCounter) TracerForConnection(context.Context, logging.Perspective, logging.ConnectionID) logging.ConnectionTracer {
	return connectionCounter{counter: c}
}

func frameName(frame logging.Frame) string {
	switch f := frame.(type) {
	case *logging.StreamFrame:
		if f.Fin {
			return "STREAM+FIN"
		}
		return "STREAM"
	case *logging.AckFrame:
		return "ACK"
	case *logging.MaxStreamsFrame:
		return "MAX_STREAMS"
	case *logging.MaxDataFrame:
		return "MAX_DATA"
	case *logging.MaxStreamDataFrame:
		return "MAX_STREAM_DATA"
	case *logging.PingFrame:
		return "PING"
	case *logging.StreamsBlockedFrame:
		return "STREAMS_BLOCKED"
	case *logging.DataBlockedFrame:
		return "DATA_BLOCKED"
	case *logging.StreamDataBlockedFrame:
		return "STREAM_DATA_BLOCKED"
	case *logging.CryptoFrame:
		return "CRYPTO"
	default:
		return fmt.Sprintf("%T", frame)
	}
}

func (t connectionCounter) SentPacket(_ *logging.ExtendedHeader, size logging.ByteCount, ack *logging.AckFrame, frames []logging.Frame) {
	c := t.counter
	c.mu.Lock()
	c.sent++
	c.sentBytes += int64(size)
	if ack != nil {
		c.sentFrames["ACK"]++
	}
	for _, frame := range frames {
		c.sentFrames[frameName(frame)]++
	}
	c.mu.Unlock()
}

func (t connectionCounter) ReceivedPacket(_ *logging.ExtendedHeader, size logging.ByteCount, frames []logging.Frame) {
	c := t.counter
	c.mu.Lock()
	c.received++
	c.receivedBytes += int64(size)
	for _, frame := range frames {
		c.receivedFrames[frameName(frame)]++
	}
	c.mu.Unlock()
}

// report prints the counts per request: "packets_in", "packets_out", then each frame type.
func (c *packetCounter) report(requests int) {
	c.mu.Lock()
	defer c.mu.Unlock()
	per := func(n int64) float64 { return float64(n) / float64(requests) }
	fmt.Printf("packets_in %.3f\npackets_out %.3f\nbytes_in %.1f\nbytes_out %.1f\n", per(c.received), per(c.sent),
		per(c.receivedBytes), per(c.sentBytes))
	for _, side := range []struct {
		name   string
		frames map[string]int64
	}{{"in", c.receivedFrames}, {"out", c.sentFrames}} {
		names := make([]string, 0, len(side.frames))
		for name := range side.frames {
			names = append(names, name)
		}
		sort.Strings(names)
		for _, name := range names {
			fmt.Printf("frames_%s %s %.3f\n", side.name, name, per(side.frames[name]))
		}
	}
}
