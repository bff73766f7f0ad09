// nothing/nothing.proto declares no messages.
package nothing
