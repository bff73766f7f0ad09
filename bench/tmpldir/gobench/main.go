// The same work as a file-mode run of the plug-in over a template
// directory, done by one Go process with Go's template package and
// go/format: reads a CodeGeneratorRequest on standard input, renders every
// template's name and body for every file to generate that declares a
// service, joins equal names, formats each output and writes the
// CodeGeneratorResponse. Only the descriptor fields the benchmark templates
// read are decoded.
//
//	gobench TEMPLATE_DIR < request > response
package main

import (
	"bytes"
	"encoding/binary"
	"errors"
	"fmt"
	"go/format"
	"io"
	"os"
	"path/filepath"
	"sort"
	"strings"
	"text/template"
)

// --- descriptor records, with the accessors templates use ---

type Field struct {
	Name, JsonName, TypeName *string
	Number, Label, Type      *int32
}

func (f *Field) GetName() string     { return str(f.Name) }
func (f *Field) GetJsonName() string { return str(f.JsonName) }
func (f *Field) GetTypeName() string { return str(f.TypeName) }
func (f *Field) GetNumber() int32    { return i32(f.Number) }
func (f *Field) GetLabel() int32     { return i32(f.Label) }
func (f *Field) GetType() int32      { return i32(f.Type) }

type Message struct {
	Name  *string
	Field []*Field
}

func (m *Message) GetName() string { return str(m.Name) }

type EnumValue struct {
	Name   *string
	Number *int32
}

func (v *EnumValue) GetName() string  { return str(v.Name) }
func (v *EnumValue) GetNumber() int32 { return i32(v.Number) }

type Enum struct {
	Name  *string
	Value []*EnumValue
}

func (e *Enum) GetName() string { return str(e.Name) }

type Method struct {
	Name, InputType, OutputType      *string
	ClientStreaming, ServerStreaming *bool
}

func (m *Method) GetName() string          { return str(m.Name) }
func (m *Method) GetInputType() string     { return str(m.InputType) }
func (m *Method) GetOutputType() string    { return str(m.OutputType) }
func (m *Method) GetClientStreaming() bool { return m.ClientStreaming != nil && *m.ClientStreaming }
func (m *Method) GetServerStreaming() bool { return m.ServerStreaming != nil && *m.ServerStreaming }

type Service struct {
	Name   *string
	Method []*Method
}

func (s *Service) GetName() string { return str(s.Name) }

type File struct {
	Name, Package *string
	MessageType   []*Message
	EnumType      []*Enum
	Service       []*Service
}

func (f *File) GetName() string    { return str(f.Name) }
func (f *File) GetPackage() string { return str(f.Package) }

type Ast struct {
	File    *File
	Service *Service
	Enum    []*Enum
}

func str(p *string) string {
	if p == nil {
		return ""
	}
	return *p
}

func i32(p *int32) int32 {
	if p == nil {
		return 0
	}
	return *p
}

// --- protobuf wire decoding of the fields above ---

type reader struct{ b []byte }

func (r *reader) varint() uint64 {
	v, n := binary.Uvarint(r.b)
	if n <= 0 {
		panic("bad varint")
	}
	r.b = r.b[n:]
	return v
}

// next returns the field number, wire type and, for length-delimited
// fields, the bytes; other values come back in v.
func (r *reader) next() (num int, wt int, v uint64, data []byte) {
	key := r.varint()
	num, wt = int(key>>3), int(key&7)
	switch wt {
	case 0:
		v = r.varint()
	case 1:
		v, r.b = binary.LittleEndian.Uint64(r.b), r.b[8:]
	case 2:
		n := r.varint()
		data, r.b = r.b[:n], r.b[n:]
	case 5:
		v, r.b = uint64(binary.LittleEndian.Uint32(r.b)), r.b[4:]
	default:
		panic("bad wire type")
	}
	return
}

func sp(b []byte) *string { s := string(b); return &s }
func ip(v uint64) *int32  { x := int32(v); return &x }
func bp(v uint64) *bool   { x := v != 0; return &x }

func each(b []byte, f func(num int, v uint64, data []byte)) {
	r := &reader{b}
	for len(r.b) > 0 {
		num, _, v, data := r.next()
		f(num, v, data)
	}
}

func decodeField(b []byte) *Field {
	f := &Field{}
	each(b, func(n int, v uint64, d []byte) {
		switch n {
		case 1:
			f.Name = sp(d)
		case 3:
			f.Number = ip(v)
		case 4:
			f.Label = ip(v)
		case 5:
			f.Type = ip(v)
		case 6:
			f.TypeName = sp(d)
		case 10:
			f.JsonName = sp(d)
		}
	})
	return f
}

func decodeMessage(b []byte) *Message {
	m := &Message{}
	each(b, func(n int, v uint64, d []byte) {
		switch n {
		case 1:
			m.Name = sp(d)
		case 2:
			m.Field = append(m.Field, decodeField(d))
		}
	})
	return m
}

func decodeEnum(b []byte) *Enum {
	e := &Enum{}
	each(b, func(n int, v uint64, d []byte) {
		switch n {
		case 1:
			e.Name = sp(d)
		case 2:
			ev := &EnumValue{}
			each(d, func(n int, v uint64, d []byte) {
				switch n {
				case 1:
					ev.Name = sp(d)
				case 2:
					ev.Number = ip(v)
				}
			})
			e.Value = append(e.Value, ev)
		}
	})
	return e
}

func decodeService(b []byte) *Service {
	s := &Service{}
	each(b, func(n int, v uint64, d []byte) {
		switch n {
		case 1:
			s.Name = sp(d)
		case 2:
			m := &Method{}
			each(d, func(n int, v uint64, d []byte) {
				switch n {
				case 1:
					m.Name = sp(d)
				case 2:
					m.InputType = sp(d)
				case 3:
					m.OutputType = sp(d)
				case 5:
					m.ClientStreaming = bp(v)
				case 6:
					m.ServerStreaming = bp(v)
				}
			})
			s.Method = append(s.Method, m)
		}
	})
	return s
}

func decodeFile(b []byte) *File {
	f := &File{}
	each(b, func(n int, v uint64, d []byte) {
		switch n {
		case 1:
			f.Name = sp(d)
		case 2:
			f.Package = sp(d)
		case 4:
			f.MessageType = append(f.MessageType, decodeMessage(d))
		case 5:
			f.EnumType = append(f.EnumType, decodeEnum(d))
		case 6:
			f.Service = append(f.Service, decodeService(d))
		}
	})
	return f
}

// --- the run ---

var funcs = template.FuncMap{
	"trimSuffix": func(suffix, s string) string { return strings.TrimSuffix(s, suffix) },
	"replace":    func(old, new, s string) string { return strings.ReplaceAll(s, old, new) },
	"upper":      strings.ToUpper,
	"title":      strings.Title,
}

func appendField(out []byte, num int, data []byte) []byte {
	out = binary.AppendUvarint(out, uint64(num)<<3|2)
	out = binary.AppendUvarint(out, uint64(len(data)))
	return append(out, data...)
}

func run(dir string) error {
	in, err := io.ReadAll(os.Stdin)
	if err != nil {
		return err
	}
	toGenerate := map[string]bool{}
	var files []*File
	each(in, func(n int, v uint64, d []byte) {
		switch n {
		case 1:
			toGenerate[string(d)] = true
		case 15:
			files = append(files, decodeFile(d))
		}
	})

	var names []string
	err = filepath.WalkDir(dir, func(path string, d os.DirEntry, err error) error {
		if err != nil {
			return err
		}
		if !d.IsDir() && filepath.Ext(path) == ".tmpl" {
			rel, _ := filepath.Rel(dir, path)
			names = append(names, rel)
		}
		return nil
	})
	if err != nil {
		return err
	}
	sort.Strings(names)

	type parsed struct{ name, body *template.Template }
	var tmpls []parsed
	for _, n := range names {
		text, err := os.ReadFile(filepath.Join(dir, n))
		if err != nil {
			return err
		}
		base := filepath.Base(n)
		nt, err := template.New(base).Funcs(funcs).Parse(n)
		if err != nil {
			return err
		}
		bt, err := template.New(base).Funcs(funcs).Parse(string(text))
		if err != nil {
			return err
		}
		tmpls = append(tmpls, parsed{nt, bt})
	}

	var order []string
	contents := map[string]*bytes.Buffer{}
	for _, f := range files {
		if !toGenerate[f.GetName()] || len(f.Service) == 0 {
			continue
		}
		ast := &Ast{File: f, Enum: f.EnumType}
		for _, t := range tmpls {
			var name bytes.Buffer
			if err := t.name.Execute(&name, ast); err != nil {
				return err
			}
			out := strings.TrimSuffix(name.String(), ".tmpl")
			buf, ok := contents[out]
			if !ok {
				buf = &bytes.Buffer{}
				contents[out] = buf
				order = append(order, out)
			}
			if err := t.body.Execute(buf, ast); err != nil {
				return err
			}
		}
	}

	var resp []byte
	// supported_features (field 2): proto3 optional, declared by every
	// response that has files.
	if len(order) > 0 {
		resp = append(resp, 2<<3, 1)
	}
	for _, name := range order {
		src, err := format.Source(contents[name].Bytes())
		if err != nil {
			return fmt.Errorf("failed to format output: %s:%v", contents[name].Bytes(), err)
		}
		var file []byte
		file = appendField(file, 1, []byte(name))
		file = appendField(file, 15, src)
		resp = appendField(resp, 15, file)
	}
	_, err = os.Stdout.Write(resp)
	return err
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: gobench TEMPLATE_DIR < request > response")
		os.Exit(2)
	}
	if err := run(os.Args[1]); err != nil {
		fmt.Fprintln(os.Stderr, errors.Unwrap(err), err)
		os.Exit(1)
	}
}
